import { c } from "../alpha/c";

export const b = "b " + c;
