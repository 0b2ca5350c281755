// tests may reach across
import { a } from "../alpha/a";
import { g } from "./g";

export const seen = a + g;
