export * from "./combo";
export * from "./table";
export * from "./bindings";
export * from "./groups";
export * from "./aeRegistry";
