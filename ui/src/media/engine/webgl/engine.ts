import type { Canvas, Engine } from "../types";

export function create_engine(canvas: Canvas, backend: string): Promise<Engine> {
  void canvas;
  return Promise.reject(new Error(`${backend} unavailable`));
}
