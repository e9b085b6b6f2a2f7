// The same session run by onnxruntime-node: creates it from the model with
// the default options and runs it on each of `count` inputs of shape `dims`
// taken in turn from the float file, `passes` times over; prints the
// seconds of each pass (runs and output reads only) as JSON.
//   node ort_node_runs.mjs <node_modules folder> <model> <inputs.f32> <count> <d0,d1,…> <passes>
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const [modules, model, inputs, countText, dimsText, passesText] = process.argv.slice(2);
const ort = createRequire(`${modules}/`)("onnxruntime-node");
const dims = dimsText.split(",").map(Number);
const size = dims.reduce((a, b) => a * b, 1);
const bytes = readFileSync(inputs);
const floats = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
const count = Number(countText);
if (floats.length !== size * count) throw new Error(`${floats.length} floats for ${count} inputs of ${size}`);

const session = await ort.InferenceSession.create(model);
const [input] = session.inputNames;
const tensors = Array.from({ length: count }, (_, i) => new ort.Tensor("float32", floats.subarray(i * size, (i + 1) * size), dims));
const passes = [];
let sum = 0;
for (let p = 0; p < Number(passesText); p++) {
  const start = performance.now();
  for (const tensor of tensors) {
    const out = await session.run({ [input]: tensor });
    sum += out[session.outputNames[0]].data[0];
  }
  passes.push((performance.now() - start) / 1000);
}
console.log(JSON.stringify({ passes, check: Number.isFinite(sum) }));
