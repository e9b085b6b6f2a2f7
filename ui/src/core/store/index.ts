export * from "./appStore";
export { exposeStoreForTests } from "./testHook";
export * from "./pageEvents";
export * from "./structuralUndo";
