// The plan families beyond the base benchmark. Each answers its report; a
// part whose service fails records that as its error. A family's code is
// loaded only when its plan runs.

export type FamilyRunner = (plan: string) => Promise<Record<string, unknown>>;

export const runGpu02All: FamilyRunner = async (plan) => (await import("./gpu02")).runGpu02All(plan);
export const runGpu05All: FamilyRunner = async (plan) => (await import("./gpu05")).runGpu05All(plan);
export const runGpu06All: FamilyRunner = async (plan) => (await import("./gpu06")).runGpu06All(plan);
export const runGpu07All: FamilyRunner = async (plan) => (await import("./gpu07")).runGpu07All(plan);
export const runGpu08All: FamilyRunner = async (plan) => (await import("./gpu08")).runGpu08All(plan);
export const runGpu09All: FamilyRunner = async (plan) => (await import("./gpu09")).runGpu09All(plan);
export const runLaptopAll: FamilyRunner = async (plan) => (await import("./field")).runLaptopAll(plan);
export const runRealAll: FamilyRunner = async (plan) => (await import("./field")).runRealAll(plan);

export const runVideoMemAll: FamilyRunner = async (plan) => (await import("./videomem")).runVideoMemAll(plan);
export const runGoldenAll: FamilyRunner = async (plan) => (await import("./golden")).runGoldenAll(plan);
export const runGpu00All: FamilyRunner = async (plan) => (await import("./golden")).runGpu00All(plan);
export const runGpu12App: FamilyRunner = async (plan) => (await import("./gpu12")).runGpu12App(plan);
export const runGpu03All: FamilyRunner = async (plan) => (await import("./gpu03")).runGpu03All(plan);
export const runGpu01All: FamilyRunner = async (plan) => (await import("./gpu01")).runGpu01All(plan);
