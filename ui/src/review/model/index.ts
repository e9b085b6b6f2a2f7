export * from "./session";
export * from "./ops";
