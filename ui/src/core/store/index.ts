export * from "./appStore";
export { exposeStoreForTests } from "./testHook";
