// one way only: not refused
import { a } from "../alpha/a";
import { label } from "../../widgets/label";

export const g = a + label;
