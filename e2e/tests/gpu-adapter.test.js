// The render engine's GPU seen from the page: the adapter report of the
// machine's Vulkan device, and no adapter when the backend list names none.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { describe, test } from "node:test";
import { invokeIn, startProgram, waitForBridge } from "../lib/session.js";

// deviceName and driverName of the first device, as vulkaninfo names them
// (without a display: its surface probes are slow).
function vulkaninfo() {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const text = execFileSync("vulkaninfo", ["--summary"], { encoding: "utf8", env, stdio: ["ignore", "pipe", "ignore"] });
  const field = (key) => text.match(new RegExp(`^\\s*${key}\\s*= (.*)$`, "m"))?.[1];
  return { name: field("deviceName"), driver: field("driverName") };
}

async function withProgram(env, body) {
  const program = await startProgram({ env });
  try {
    await waitForBridge(program.session);
    await body(program.session);
  } finally {
    await program.stop();
  }
}

describe("GPU adapter", () => {
  test("the report names the machine's Vulkan adapter", async () => {
    await withProgram({}, async (session) => {
      const answer = await invokeIn(session, "qn_test_gpu_adapter");
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(typeof answer.value.ms, "number");
      const report = JSON.parse(answer.value.adapter);
      assert.deepEqual(Object.keys(report), [
        "backend", "name", "deviceType", "driver", "software", "maxTexture2d", "maxBufferSize",
        "rgba16fRenderable", "rgba16fBlendable", "float32Blendable", "timestampQuery", "shaderF16", "maxStorageBuffer",
      ]);
      assert.equal(report.backend, "Vulkan");
      const device = vulkaninfo();
      assert.equal(report.name, device.name);
      assert.equal(report.driver, device.driver);
      if (report.name.startsWith("llvmpipe")) {
        assert.equal(report.deviceType, "Cpu");
        assert.equal(report.software, true);
      }
    });
  });

  test("a backend list without vulkan finds no adapter", async () => {
    await withProgram({ QN_GPU_BACKENDS: "dx12" }, async (session) => {
      const answer = await invokeIn(session, "qn_test_gpu_adapter");
      assert.equal(answer.ok, false);
      assert.match(String(answer.error), /^нет адаптера: /);
    });
  });
});
