// What a block that confirms (a dialog with a confirm action) offers the blocks inside it: Enter in one of their
// fields asks it to confirm, and it does unless confirming is off at that moment.
import { createContext, useContext } from "react";

/** Asks the enclosing block to confirm; null outside one. */
export type ConfirmRequest = () => void;

export const ConfirmRequestContext = createContext<ConfirmRequest | null>(null);

export function useConfirmRequest(): ConfirmRequest | null {
  return useContext(ConfirmRequestContext);
}
