// The map block: points on a small world map drawn by the page, flat or as a globe turned by dragging.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { MapOutlineRings, MapOutlines } from "../../runtime/generated/mapOutlines";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { Select } from "../../widgets/Inputs";
import { DataStateView } from "../views/DataState";
import { Badge, NoItems, isBadgeValue } from "../views/DataView";
import { useBlockAttributes, type KindProps } from "../block";
import { mapViewText } from "./mapText";
import {
  GLOBE_R,
  coordinatesText,
  densify,
  flatX,
  flatY,
  globeLine,
  globePolygon,
  markerRadii,
  meridian,
  parallel,
  project,
  readOutline,
  readPoints,
  screenX,
  screenY,
  turnGlobe,
  type GeoPoint,
} from "./projection";
import type { BlockKind } from "../registry";

let globeOutlines: ReturnType<typeof densify>[] | null = null;
function outlines() {
  return (globeOutlines ??= MapOutlines.slice(0, MapOutlineRings).map((p) => densify(readOutline(p))));
}

const PARALLELS = [-60, -30, 30, 60];
const MERIDIANS = [-120, -60, 0, 60, 120];

/** The globe turned to `centre`: ocean, graticule, land, and the cross-hair through the current place when it faces the viewer. */
function GlobeBackground({ uid, centre, current }: { uid: string; centre: GeoPoint; current: GeoPoint | null }) {
  return (
    <>
      <defs>
        <radialGradient id={`${uid}-ocean`} cx="32%" cy="25%" r="75%">
          <stop offset="0%" stopColor="var(--qv-color-surface-raised)" />
          <stop offset="65%" stopColor="var(--qv-color-background)" />
          <stop offset="100%" stopColor="var(--qv-color-border)" />
        </radialGradient>
        <clipPath id={`${uid}-clip`}>
          <circle cx={360} cy={180} r={GLOBE_R} />
        </clipPath>
      </defs>
      <circle className="qv-map-globe-ocean" cx={360} cy={180} r={GLOBE_R} fill={`url(#${uid}-ocean)`} />
      <g clipPath={`url(#${uid}-clip)`}>
        {[-60, -30, 30, 60].map((lat) => (
          <path key={"p" + lat} className="qv-map-graticule" d={globeLine(parallel(lat), centre)} />
        ))}
        <path className="qv-map-equator" d={globeLine(parallel(0), centre)} />
        {[-150, -120, -90, -60, -30, 0, 30, 60, 90, 120, 150, 180].map((lng) => (
          <path key={"m" + lng} className="qv-map-graticule" d={globeLine(meridian(lng), centre)} />
        ))}
        {outlines().map((ring, i) => {
          const d = globePolygon(ring, centre);
          return d ? <path key={i} className="qv-map-land" d={d} fillRule="evenodd" /> : null;
        })}
        {current ? (
          <>
            <path className="qv-map-crosshair" d={globeLine(parallel(current.lat), centre)} />
            <path className="qv-map-crosshair" d={globeLine(meridian(current.lng), centre)} />
          </>
        ) : null}
      </g>
      <circle className="qv-map-globe-rim" cx={360} cy={180} r={GLOBE_R} fill="none" />
    </>
  );
}

/** The flat map: ocean, graticule, land, and the cross-hair through the current place. */
function FlatBackground({ cross }: { cross: { x: number; y: number } | null }) {
  return (
    <>
      <rect className="qv-map-ocean" x={0} y={0} width={720} height={360} />
      {PARALLELS.map((lat) => (
        <line key={"p" + lat} className="qv-map-graticule" x1={0} x2={720} y1={flatY(lat)} y2={flatY(lat)} />
      ))}
      {MERIDIANS.map((lng) => (
        <line key={"m" + lng} className="qv-map-graticule" y1={0} y2={360} x1={flatX(lng)} x2={flatX(lng)} />
      ))}
      <line className="qv-map-equator" x1={0} x2={720} y1={180} y2={180} />
      {/* the outlines hold copies of the rings that cross the date line; only the map's own frame shows */}
      <svg className="qv-map-flat-land" x={0} y={0} width={720} height={360} overflow="hidden">
        {MapOutlines.map((d, i) => (
          <path key={i} className="qv-map-land" d={d} fillRule="evenodd" />
        ))}
      </svg>
      {cross ? (
        <g className="qv-map-crosshair">
          <line x1={0} x2={720} y1={cross.y} y2={cross.y} />
          <line y1={0} y2={360} x1={cross.x} x2={cross.x} />
        </g>
      ) : null}
    </>
  );
}

function MapBlock({ block, pointer }: KindProps<"map">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const uid = useId().replace(/:/g, "");
  const points = useBinding(pointer + "/points", block.points);
  const selectedRef = isObject(block.selected) ? block.selected : undefined;
  const selected = useBinding(pointer + "/selected", selectedRef ?? null);
  const [view, setView] = useState<"flat" | "globe">("flat");
  const [focused, setFocused] = useState(0);
  const [centre, setCentre] = useState<GeoPoint>({ lat: 0, lng: 0 });
  const svgRef = useRef<SVGSVGElement>(null);
  const dragged = useRef(false);
  const list = useMemo(() => (points.status === "ready" ? readPoints(points.value) : []), [points]);
  const selectedKey = selectedRef && selected.status === "ready" && selected.value !== null && selected.value !== undefined ? String(selected.value) : null;
  const selectedIndex = selectedKey === null ? -1 : list.findIndex((p) => p.key === selectedKey);
  const listKey = list.map((p) => p.key).join("\u0000");
  // the focused point moves to the selection whenever it or the list changes
  const focusFrom = `${selectedIndex}\u0001${listKey}`;
  const [seenFocusFrom, setSeenFocusFrom] = useState<string | null>(null);
  if (seenFocusFrom !== focusFrom) {
    setSeenFocusFrom(focusFrom);
    setFocused(Math.max(0, selectedIndex));
  }
  const currentIndex = selectedIndex >= 0 ? selectedIndex : Math.min(focused, list.length - 1);
  const current = list[currentIndex];
  // the centre moves with the current place's key and position, not with its rebuilt object
  const currentKey = current?.key;
  const currentLat = current?.lat;
  const currentLng = current?.lng;
  useEffect(() => {
    if (currentLat !== undefined && currentLng !== undefined) setCentre({ lat: Math.max(-80, Math.min(80, currentLat)), lng: currentLng });
  }, [currentKey, currentLat, currentLng]);

  const rootRef = useRef<HTMLDivElement>(null);
  const viewText = useRef<string | null>(null);
  useTextCaptureProvider(rootRef, () => (viewText.current === null ? null : { text: viewText.current, visual: true }));

  const height = block.height ?? "medium";
  viewText.current = null;
  if (points.status !== "ready") {
    return (
      <div {...attrs} className={cx("qv-map", "is-" + height)}>
        <DataStateView value={points} />
      </div>
    );
  }
  if (!list.length) {
    return (
      <div {...attrs} className={cx("qv-map", "is-" + height)}>
        <NoItems />
      </div>
    );
  }
  const radii = markerRadii(list);
  const choose = (i: number) => {
    setFocused(i);
    setCentre({ lat: Math.max(-80, Math.min(80, list[i].lat)), lng: list[i].lng });
    if (block.on_select !== undefined) void session.act(pointer + "/on_select", list[i].key, list[i].raw, undefined, undefined, { input: true });
  };
  const onKey = (e: KeyboardEvent) => {
    if ((e.target as Element).closest(".qv-map-view-switch")) return;
    const n = list.length;
    const to = e.key === "ArrowRight" ? (focused + 1) % n : e.key === "ArrowLeft" ? (focused - 1 + n) % n : e.key === "Home" ? 0 : e.key === "End" ? n - 1 : null;
    if (to !== null) {
      e.preventDefault();
      choose(to);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(focused);
    }
  };
  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (view !== "globe" || e.button !== 0) return;
    const svg = e.currentTarget;
    const x0 = e.clientX, y0 = e.clientY, start = centre;
    dragged.current = false;
    const move = (ev: globalThis.PointerEvent) => {
      const dx = ev.clientX - x0, dy = ev.clientY - y0;
      if (!dragged.current && Math.hypot(dx, dy) <= 4) return;
      if (!dragged.current) svg.setPointerCapture(ev.pointerId);
      dragged.current = true;
      setCentre(turnGlobe(start, dx, dy, svg.getBoundingClientRect().width));
    };
    const up = () => {
      svg.removeEventListener("pointermove", move);
      svg.removeEventListener("pointerup", up);
      svg.removeEventListener("pointercancel", up);
    };
    svg.addEventListener("pointermove", move);
    svg.addEventListener("pointerup", up);
    svg.addEventListener("pointercancel", up);
  };
  const markerPos = (p: (typeof list)[number]) => {
    if (view === "flat") return { x: flatX(p.lng), y: flatY(p.lat), visible: true };
    const v = project(p, centre);
    return { x: screenX(v), y: screenY(v), visible: v.z >= 0 };
  };
  const pressedIndex = selectedRef ? selectedIndex : focused;
  const order = list.map((_, i) => i).filter((i) => i !== currentIndex);
  order.push(currentIndex);
  const name = (p: (typeof list)[number]) => p.label ?? p.key;
  const cur = current ? markerPos(current) : null;
  const globe = view === "globe";
  viewText.current = mapViewText(list, current, globe, selectedRef !== undefined, selectedIndex >= 0);
  return (
    <div {...attrs} ref={rootRef} className={cx("qv-map", "is-" + height)}>
      <div className="qv-map-frame" role="region" aria-label="세계 지도" tabIndex={0} onKeyDown={onKey}>
        <div className="qv-map-readout">
          {current ? (
            <>
              <span className={cx("qv-map-swatch", "qv-map-tone-" + current.tone)} />
              <b className="qv-map-readout-label">{name(current)}</b>
              {current.sublabel ? <span className="qv-map-readout-sublabel">{current.sublabel}</span> : null}
              {isBadgeValue(current.badge) ? <Badge value={current.badge} /> : typeof current.badge === "number" ? <span className="qv-badge">{String(current.badge)}</span> : null}
              <span className="qv-map-coordinates">{coordinatesText(current.lat, current.lng)}</span>
            </>
          ) : null}
          <span className="qv-map-view-switch">
            <Select
              label="지도 보기"
              value={view}
              items={[
                { value: "flat", label: "평면" },
                { value: "globe", label: "3D 지구본" },
              ]}
              segmented
              onChange={(v) => setView(v === "globe" ? "globe" : "flat")}
            />
          </span>
        </div>
        <div className="qv-map-canvas">
          <svg
            ref={svgRef}
            className={cx("qv-map-svg", globe && "is-globe")}
            viewBox="0 0 720 360"
            preserveAspectRatio="xMidYMid meet"
            onPointerDown={onPointerDown}
          >
            {globe ? <GlobeBackground uid={uid} centre={centre} current={current && cur?.visible ? current : null} /> : <FlatBackground cross={cur} />}
            {order.map((i) => {
              const p = list[i];
              const pos = markerPos(p);
              if (!pos.visible) return null;
              const text = `${name(p)} · ${coordinatesText(p.lat, p.lng)}`;
              const pressed = i === pressedIndex;
              return (
                <g
                  key={p.key}
                  className={cx("qv-map-marker-group", "qv-map-tone-" + p.tone)}
                  data-key={p.key}
                  data-qv-comment-key={JSON.stringify(p.key)}
                  role="button"
                  aria-label={text}
                  aria-pressed={pressed}
                  onClick={() => {
                    if (dragged.current) return void (dragged.current = false);
                    choose(i);
                  }}
                >
                  <title>{text}</title>
                  {pressed ? <circle className="qv-map-marker-ring" cx={pos.x} cy={pos.y} r={radii[i] + 5} /> : null}
                  <circle className="qv-map-marker" cx={pos.x} cy={pos.y} r={radii[i]} />
                </g>
              );
            })}
          </svg>
        </div>
      </div>
    </div>
  );
}

export const MAP_KIND: BlockKind<"map"> = { type: "map", component: MapBlock, label: "지도" };
