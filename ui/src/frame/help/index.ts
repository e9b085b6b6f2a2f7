export { HelpMenu, type HelpMenuProps } from "./HelpMenu";
export { SettingsButton, settingsPlace, type SettingsButtonProps } from "./SettingsButton";
