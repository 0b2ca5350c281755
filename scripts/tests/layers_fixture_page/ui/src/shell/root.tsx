import { name } from "../runtime/store";

export const title = "root";
export const both = name;
