// The place where an app window's content is drawn. The block renderer fills it; until it exists the
// window shows what it holds.
import type { AppDefinition, AppWindow } from "../runtime/types";

export interface AppContentProps {
  window: AppWindow;
  definition: AppDefinition | undefined;
  appName: string;
}

export function AppContent({ definition, appName }: AppContentProps) {
  return (
    <div className="qv-data-window-body qv-app-content-placeholder" data-qv-block-type={definition?.ui?.type ? String(definition.ui.type) : undefined}>
      <p className="qv-empty-state-text">{appName}</p>
    </div>
  );
}
