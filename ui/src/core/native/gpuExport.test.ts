// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const invokeBinary = vi.fn();
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: (...a: unknown[]) => invokeBinary(...a),
}));

const { gpuExportEnd, gpuExportFrame, gpuExportSource } = await import("./gpuExport");

beforeEach(() => {
  invoke.mockReset();
  invokeBinary.mockReset();
});

describe("the GPU export wrappers", () => {
  it("send sources and frames as raw bodies with their parameters in headers", async () => {
    const rgba = new Uint8Array(8);
    await gpuExportSource("j", 3, 2, 1, rgba);
    expect(invokeBinary).toHaveBeenCalledWith("gpu_export_source", rgba, undefined, {
      "x-job": "j",
      "x-handle": "3",
      "x-w": "2",
      "x-h": "1",
    });
    await gpuExportSource("j", 3, 2, 2, new Uint8Array(6), { fmt: "yuv420p", matrix: 1, range: "pc" });
    expect(invokeBinary).toHaveBeenLastCalledWith("gpu_export_source", expect.any(Uint8Array), undefined, {
      "x-job": "j",
      "x-handle": "3",
      "x-w": "2",
      "x-h": "2",
      "x-fmt": "yuv420p",
      "x-matrix": "1",
      "x-range": "pc",
    });
    const body = new Uint8Array([1, 2]);
    await gpuExportFrame("j", 4, body);
    expect(invokeBinary).toHaveBeenLastCalledWith("gpu_export_frame", body, undefined, { "x-job": "j", "x-n": "4" });
    await gpuExportFrame("j", 5, body, [[7, "clip"]], [3]);
    expect(invokeBinary).toHaveBeenLastCalledWith("gpu_export_frame", body, undefined, {
      "x-job": "j",
      "x-n": "5",
      "x-vids": '[[7,"clip"]]',
      "x-drop": "[3]",
    });
  });

  it("ends with abort false unless asked", async () => {
    await gpuExportEnd("j");
    expect(invoke).toHaveBeenCalledWith("gpu_export_end", { job: "j", abort: false });
  });
});
