import { g } from "../gamma/g";

export const seen = g;
