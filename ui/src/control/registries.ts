// What blocks tell window control about themselves: option lists of custom selects, segmented controls and
// tabs; handlers that carry a pointed gesture into an app's frame; and inputs that hold typed text back.

export interface SelectEntry {
  label: string;
  value: unknown;
  disabled?: boolean;
  /** The element that picks this entry when clicked, when there is one. */
  element?: Element;
}

interface SelectRegistration {
  entries: SelectEntry[];
  onSelect?: (index: number) => boolean | void;
}

const selectEntries = new WeakMap<Element, SelectRegistration>();

export function registerSelectEntries(element: Element, entries: SelectEntry[], onSelect?: (index: number) => boolean | void): () => void {
  const registration: SelectRegistration = { entries, onSelect };
  selectEntries.set(element, registration);
  return () => {
    if (selectEntries.get(element) === registration) selectEntries.delete(element);
  };
}

export function selectEntriesOf(element: Element): SelectEntry[] | undefined {
  return registrationOf(element)?.entries;
}

function registrationOf(element: Element): SelectRegistration | undefined {
  const own = selectEntries.get(element);
  if (own) return own;
  const group = element.closest(".qv-data-segmented");
  return group ? selectEntries.get(group) : undefined;
}

/** True when a registered on-select handled the choice. */
export function chooseSelectEntry(element: Element, index: number): boolean {
  const registration = registrationOf(element);
  if (!registration?.onSelect) return false;
  return registration.onSelect(index) !== false;
}

// The frames' handlers of pointed gestures are registered by the frame channel itself (runtime), which
// every hosted frame goes through.
export { framePointHandlerOf, registerFramePointHandler, type FramePointHandler } from "../runtime/frameChannel";

export type InputSettler = () => unknown;

const settlers = new WeakMap<Element, InputSettler>();

/** An input that sends typed text later registers how to send it now. */
export function registerInputSettler(element: Element, settle: InputSettler): () => void {
  settlers.set(element, settle);
  return () => {
    if (settlers.get(element) === settle) settlers.delete(element);
  };
}

/** The settler of the element, used once: it is removed as it is taken. */
export function takeInputSettler(element: Element): InputSettler | undefined {
  const settle = settlers.get(element);
  if (settle) settlers.delete(element);
  return settle;
}
