import { w } from "../one/w";

export const z = "z " + w;
