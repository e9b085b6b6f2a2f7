// What the 3D area mounts, loaded on its first use.
export { projectSideTabs } from "./sideTabs";
export { ThreeWorkspace } from "./three/ThreeWorkspace";
