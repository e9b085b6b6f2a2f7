// The benchmark harness, loaded only on a benchmark stand.
export { install } from "./install";
