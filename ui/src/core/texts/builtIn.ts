// The Russian texts as the start script carries them: none in the program,
// which reads them from a file of their own before its first render. Tests
// see the whole dictionary here (the test configuration points this module
// at it), so their texts are there from the first line.
export const builtInRussian: Readonly<Record<string, string>> | null = null;
