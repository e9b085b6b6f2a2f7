export * from "./client";
export * from "./inbox";
export * from "./notices";
export * from "./texts";
export { reviewClient, installReviewClient } from "./install";
export * from "./react";
