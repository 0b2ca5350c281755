// tests may reach higher
import { title } from "../shell/root";

export const seen = title;
