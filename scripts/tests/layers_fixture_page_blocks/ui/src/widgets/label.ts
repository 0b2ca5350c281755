import { store } from "../runtime/store";

export const label = "label " + store;
