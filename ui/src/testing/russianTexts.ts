// Stands in for core/texts/builtIn in tests: the Russian texts at once.
export { ru as builtInRussian } from "../core/texts/ru";
