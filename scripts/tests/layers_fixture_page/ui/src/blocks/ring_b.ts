export { type A } from "./ring_a";

export type B = { n: number };
