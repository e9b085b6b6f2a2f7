// The review area's surface for the rest of the interface.
export * from "./model";
export * from "./client";
export * from "./threads";
export * from "./send";
export * from "./session";
export * from "./board";
export * from "./answers";
export * from "./settings";
export * from "./home";
