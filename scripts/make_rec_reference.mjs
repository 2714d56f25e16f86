// Runs an ONNX model once with ONNX Runtime for Node.js: the runner behind make_rec_reference.py.
//
// Usage: node make_rec_reference.mjs NODE_MODULES MODEL.onnx INPUT.f32 WIDTH OUTPUT.f32
//
// INPUT.f32 holds the input [1, 3, 48, WIDTH] as little-endian float32; the model's first output
// is written to OUTPUT.f32 the same way, and a line of JSON with its dimensions and the runtime's
// version goes to standard output. NODE_MODULES is the folder onnxruntime-node is installed in.
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [modules, model, input, width, output] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), "runner.js"));
const ort = require("onnxruntime-node");
const version = require("onnxruntime-node/package.json").version;

const bytes = readFileSync(input);
const data = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
const session = await ort.InferenceSession.create(model, { executionProviders: ["cpu"] });
const feeds = { [session.inputNames[0]]: new ort.Tensor("float32", data, [1, 3, 48, Number(width)]) };
const result = (await session.run(feeds))[session.outputNames[0]];
writeFileSync(output, Buffer.from(result.data.buffer, result.data.byteOffset, result.data.byteLength));
console.log(JSON.stringify({ dims: result.dims, runtime: `onnxruntime-node ${version}` }));
