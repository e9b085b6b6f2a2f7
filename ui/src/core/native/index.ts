// The typed native wrappers; interface code outside core calls these, never invoke.
export * from "./storage";
export * from "./shell";
export * from "./errors";
export * from "./jobs";
export * from "./upload";
export * from "./copy";
export * from "./projects";
export * from "./media";
export * from "./projfs";
export * from "./pictures";
export * from "./viewCache";
export * from "./figma";
export * from "./workFiles";
export * from "./render";
export * from "./updates";
export * from "./mediaLibrary";
export * from "./gcal";
