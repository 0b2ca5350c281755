import { label } from "../../widgets/label";

export const c = "c " + label;
