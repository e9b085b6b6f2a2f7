// Typed calls of the framework's window operations on the program's one
// window. Sizes and positions sent are logical pixels; the ones read back
// (outerSize, outerPosition) are physical, divide by scaleFactor().
import { invoke } from "./bridge";

export type ResizeDirection =
  | "East"
  | "North"
  | "NorthEast"
  | "NorthWest"
  | "South"
  | "SouthEast"
  | "SouthWest"
  | "West";

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

const op = <T = void>(name: string, args?: Record<string, unknown>): Promise<T> =>
  invoke<T>(`plugin:window|${name}`, args);

export const minimize = (): Promise<void> => op("minimize");
export const maximize = (): Promise<void> => op("maximize");
export const unmaximize = (): Promise<void> => op("unmaximize");
export const toggleMaximize = (): Promise<void> => op("toggle_maximize");
export const close = (): Promise<void> => op("close");
export const startDragging = (): Promise<void> => op("start_dragging");
export const startResizeDragging = (direction: ResizeDirection): Promise<void> =>
  op("start_resize_dragging", { direction });

export const setSize = ({ width, height }: Size): Promise<void> => op("set_size", { width, height });
export const setPosition = ({ x, y }: Position): Promise<void> => op("set_position", { x, y });
export const setMinSize = ({ width, height }: Size): Promise<void> =>
  op("set_min_size", { width, height });
export const setAlwaysOnTop = (value: boolean): Promise<void> => op("set_always_on_top", { value });

export const isMaximized = (): Promise<boolean> => op<boolean>("is_maximized");
export const outerSize = (): Promise<Size> => op<Size>("outer_size");
export const outerPosition = (): Promise<Position> => op<Position>("outer_position");
export const scaleFactor = (): Promise<number> => op<number>("scale_factor");
export const show = (): Promise<void> => op("show");
export const setFocus = (): Promise<void> => op("set_focus");
