// What the shell around the page can do, as the core reports it: whether folders can be picked and whether
// web views can be hosted. Until a state has come, both count as there.
import { createContext, useContext, useMemo, type ReactNode } from "react";
import { useStoreSelector, type PageStore } from "./store";
import { isObject, type StateSnapshot } from "./types";

interface HostFeatureFlags {
  pickFolder: boolean;
  webView: boolean;
}

const ALL: HostFeatureFlags = Object.freeze({ pickFolder: true, webView: true });
const HostFeaturesContext = createContext<HostFeatureFlags>(ALL);

function flag(snapshot: StateSnapshot | null, name: "pick_folder" | "web_view"): boolean {
  if (!snapshot) return true;
  const features: unknown = snapshot.host_features;
  return isObject(features) && features[name] === true;
}

export function HostFeaturesProvider({ store, children }: { store: PageStore; children: ReactNode }) {
  const pickFolder = useStoreSelector(store, (s) => flag(s, "pick_folder"));
  const webView = useStoreSelector(store, (s) => flag(s, "web_view"));
  const value = useMemo(() => (pickFolder && webView ? ALL : { pickFolder, webView }), [pickFolder, webView]);
  return <HostFeaturesContext.Provider value={value}>{children}</HostFeaturesContext.Provider>;
}

/** Whether this shell can show a folder picker. */
export function usePickFolderAvailable(): boolean {
  return useContext(HostFeaturesContext).pickFolder;
}

/** Whether this shell can host web views. */
export function useWebViewAvailable(): boolean {
  return useContext(HostFeaturesContext).webView;
}
