// one, two and three import each other in a ring
import { y } from "../two/y";

export const x = "x " + y;
