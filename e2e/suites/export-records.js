// The export records read by the native side from what the page sends: both
// roads give the same answer for every value, and a repeated member is
// refused before any command body runs.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { inPage, sharedProgram } from "../lib/session.js";

const spec = { w: 1920, h: 1080, fps: 25, total: 10, codec: "h264", quality: 22, name: "render.mp4" };
const clip = {
  path: "a.mp4", kind: "video", in: 0, out: 1, at: 0, speed: 1, volume: 1, muted: false,
  fade_in: 0, fade_out: 0, x: 0, y: 0, scale: 1, key: "c1",
};

const table = [
  ["spec", spec],
  ["spec", { ...spec, smart: false, loud: { i: -23, tp: -1, lra: 5, thresh: -33, offset: 0 } }],
  ["spec", { ...spec, name: undefined }],
  ["spec", { ...spec, w: 1920.5 }],
  ["spec", { ...spec, h: -1 }],
  ["spec", { ...spec, bitrate: null, depth: 10 }],
  ["spec", { ...spec, depth: null }],
  ["spec", [1920, 1080, 25, 10, "h264", false, 22, null, null, "render.mp4"]],
  ["spec", [1920, 1080, 25, 10, "h264"]],
  ["spec", null],
  ["spec", "Кадр \"1\"\t\\"],
  ["clips", [clip, { ...clip, ramp: [[0, 0], [1, 0.5]], kf: { x: [[0, 1]], scale_y: 5 } }]],
  ["clips", [clip, 5]],
  ["clips", [{ ...clip, muted: undefined, x: undefined }]],
  ["clips", [{ ...clip, ramp: [[1, 2, 3]] }]],
  ["clips", [{ ...clip, remap: [[1, 2, 3]] }]],
  ["clips", [{ ...clip, fx_segs: null }]],
  ["clips", [{ ...clip, kf: null, gen: null, trkmat: { src: 2, filter: "alphaextract," } }]],
  ["clips", [{ ...clip, blend: 5, in: "5" }]],
  ["clips", [["a.mp4", "video", 0, 1, 0, 1, [], 1]]],
  ["clips", null],
  ["adjust", []],
  ["adjust", [{ after: 2, at: -1, dur: 3, fx: "hue=s=0,", only: [0, 1], before: 0 }]],
  ["adjust", [{ after: -1, at: 0, dur: 1, fx: "" }]],
  ["adjust", [{ after: 0, at: 0, dur: 1, fx: "", only: 3 }]],
  ["adjust", [{ after: 0, at: 0, dur: 1, fx: "", only: [2.5] }]],
  ["adjust", [[0, 1, 2]]],
  ["probe", { format: { duration: "25.000000" }, streams: [{ codec_type: "video", avg_frame_rate: "30000/1001" }] }],
];

describe("export records", () => {
  let session;
  sharedProgram((s) => (session = s));

  test("both roads answer every value alike", async () => {
    const result = await inPage(session, `
      const [table] = arguments;
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
      const out = [];
      for (const [record, value] of table) {
        const read = (road) => settle(window.__qnTest.invoke("qn_test_export_read", { record, road, value }));
        const inPlace = await read("interface");
        // Member order is seen here: the driver's transport does not keep it.
        const keys = inPlace.ok && inPlace.value && !Array.isArray(inPlace.value) ? Object.keys(inPlace.value) : null;
        out.push({ record, value, keys, interface: inPlace, render: await read("render") });
      }
      return out;
    `, table);
    assert.equal(result.ok, true, JSON.stringify(result));
    for (const row of result.value) {
      assert.deepEqual(row.render, row.interface, JSON.stringify(row.value));
    }
    const answers = result.value.map((row) => row.interface);
    assert.equal(answers[0].value.fps, 25);
    assert.equal(answers[0].value.smart, true);
    assert.equal(answers[0].value.gif_loop, true);
    assert.equal(answers[0].value.bitrate, null);
    const keys = result.value[0].keys;
    assert.equal(keys.length, 34);
    assert.deepEqual(keys.slice(0, 5), ["w", "h", "fps", "total", "codec"]);
    assert.equal(keys.at(-1), "gif_loop");
    assert.equal(keys.includes("loudness_pass"), false);
    assert.deepEqual(result.value[27].keys.slice(0, 4), ["duration", "width", "height", "fps"]);
    assert.equal(answers[1].value.loud.offset, 0);
    assert.equal(answers[2].error, "missing field `name`");
    assert.equal(answers[3].error, "invalid type: floating point `1920.5`, expected u32");
    assert.equal(answers[4].error, "invalid value: integer `-1`, expected u32");
    assert.equal(answers[6].error, "invalid type: null, expected u32");
    assert.equal(answers[7].value.name, "render.mp4");
    assert.equal(answers[8].error, "invalid length 6, expected struct ExportSpec with 34 elements");
    assert.equal(answers[9].error, "invalid type: null, expected struct ExportSpec");
    assert.equal(answers[10].error, 'invalid type: string "Кадр \\"1\\"\\t\\\\", expected struct ExportSpec');
    assert.deepEqual(answers[11].value[1].ramp, [[0, 0], [1, 0.5]]);
    assert.deepEqual(answers[11].value[1].kf.scaleY, []);
    assert.equal(answers[12].error, "invalid type: integer `5`, expected struct ExportClip");
    assert.equal(answers[13].error, "missing field `muted`");
    assert.equal(answers[14].error, "invalid length 3, expected fewer elements in array");
    assert.equal(answers[15].error, "invalid length 3, expected an array of length 4");
    assert.equal(answers[16].error, "invalid type: null, expected a sequence");
    assert.deepEqual(answers[17].value[0].trkmat, { src: 2, filter: "alphaextract," });
    assert.equal(answers[18].error, "invalid type: integer `5`, expected a string");
    assert.equal(answers[19].error, "invalid length 8, expected struct ExportClip with 48 elements");
    assert.deepEqual(answers[21].value, []);
    assert.deepEqual(answers[22].value[0].only, [0, 1]);
    assert.equal(answers[23].error, "invalid value: integer `-1`, expected usize");
    assert.equal(answers[24].error, "invalid type: integer `3`, expected a sequence");
    assert.equal(answers[25].error, "invalid type: floating point `2.5`, expected usize");
    assert.equal(answers[26].error, "invalid length 3, expected struct ExportAdjust with 9 elements");
    assert.equal(answers[27].value.fps, 29.97002997002997);
    assert.equal(answers[27].value.duration, 25);
  });

  test("a repeated member is refused before the command runs", async () => {
    const result = await inPage(session, `
      const text = '{"record":"spec","road":"render","value":{"w":1,"h":1,"fps":1,"total":1,"codec":"h264",' +
        '"quality":1,"name":"a.mp4","name":"b.mp4"}}';
      let reply = await window.webkit.messageHandlers.qn.postMessage({ cmd: "qn_test_export_read", args: text });
      if (typeof reply === "string") reply = JSON.parse(reply);
      return reply;
    `);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.ok, false, JSON.stringify(result.value));
    assert.match(String(result.value.error), /duplicate field `name`/);
  });
});
