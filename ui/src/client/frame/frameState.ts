// What the frame holds for its app between messages: the window state and inputs it was given, the grants,
// the listeners the app registered, the surfaces attached, and the work a flush waits for.
import type { FrameBootstrapConfig } from "../protocol";
import { copy, isObj, type Json, type Listener } from "./link";
import type { SurfaceRecord } from "./surface";

export function createFrameState(config: FrameBootstrapConfig) {
  return {
    state: copy(config.state),
    stateKeys: Array.isArray(config.stateKeys) ? config.stateKeys : ([] as string[]),
    storageEntries: Array.isArray(config.storageEntries) ? config.storageEntries : ([] as string[]),
    capabilities: Array.isArray(config.capabilities) ? config.capabilities : ([] as string[]),
    inputs: (isObj(config.inputs) ? config.inputs : {}) as Json,
    grants: {} as Json,
    lastLifecycle: null as unknown,
    messageHandler: null as Listener | null,
    /** client actions running now; some requests are allowed only during one */
    activeActions: 0,
    stateListeners: new Set<Listener>(),
    storageListeners: new Map<string, Set<{ listener: Listener; onError?: unknown }>>(),
    grantListeners: new Map<string, Set<Listener>>(),
    lifecycleListeners: new Set<Listener>(),
    inputListeners: new Set<Listener<[unknown, unknown]>>(),
    readyListeners: new Set<Listener>(),
    servicesListeners: new Set<Listener>(),
    surfaceListeners: new Map<string, Set<Listener>>(),
    handlers: new Map<string, Listener>(),
    surfaces: new Map<string, SurfaceRecord>(),
    pendingLifecycle: new Set<Promise<unknown>>(),
    pendingWrites: new Set<Promise<unknown>>(),
  };
}

export type FrameState = ReturnType<typeof createFrameState>;
