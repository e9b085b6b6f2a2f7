// A private PulseAudio daemon for one suite: a null sink as the default
// output and a 440 Hz sine source as the default input, on a socket of its
// own; `env` points a program at it.
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startPulse(folder, { rate = 44100, source = "QN-Sine" } = {}) {
  mkdirSync(folder, { recursive: true });
  const socket = path.join(folder, "native");
  const script = path.join(folder, "default.pa");
  writeFileSync(script, [
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    `load-module module-null-sink sink_name=qn_out rate=${rate} sink_properties=device.description=QN-Out`,
    `load-module module-sine-source source_name=qn_sine rate=${rate} frequency=440 source_properties=device.description=${source}`,
    "set-default-source qn_sine",
    "set-default-sink qn_out",
    "",
  ].join("\n"));
  // The program then lists this server's devices, not WebKit's test ones.
  const env = { PULSE_SERVER: `unix:${socket}`, QN_TEST_REAL_CAPTURE: "1" };
  const daemon = spawn("pulseaudio", ["-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes"], {
    env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder },
    stdio: "ignore",
  });
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      if (execFileSync("pactl", ["list", "short", "sources"], { env: { ...process.env, ...env }, encoding: "utf8" }).includes("qn_sine")) break;
    } catch {
      // not listening yet
    }
    if (daemon.exitCode !== null || Date.now() > deadline) throw new Error("the private PulseAudio daemon did not start");
    await pause(50);
  }
  return {
    env,
    rate,
    source,
    stop: () => {
      daemon.kill("SIGTERM");
    },
  };
}
