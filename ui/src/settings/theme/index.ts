export * from "./tokens";
export * from "./applyTheme";
export * from "./ThemeProvider";
