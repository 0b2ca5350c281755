// What a block shown as a button card's preview can tell the card: a title, e.g. why its picture is missing.
import { createContext, useContext } from "react";

export interface PreviewCard {
  setTitle(title: string | null): void;
}

export const PreviewCardContext = createContext<PreviewCard | null>(null);

export function usePreviewCard(): PreviewCard | null {
  return useContext(PreviewCardContext);
}
