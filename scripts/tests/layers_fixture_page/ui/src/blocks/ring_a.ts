import type { B } from "./ring_b";

export type A = { b?: B };
