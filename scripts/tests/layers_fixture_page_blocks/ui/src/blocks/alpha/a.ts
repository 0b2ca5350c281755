// alpha and beta import each other, module by module one way
import { b } from "../beta/b";

export const a = "a " + b;
