// The style sheet of the overlay drawn over an HTML view frame (selection boxes, labels, comment pins).
export const OVERLAY_CSS = `
:host{all:initial;position:fixed;inset:0;z-index:2147483647;pointer-events:none;}
.qv-o-layer{position:absolute;inset:0;pointer-events:none;font-family:var(--qv-font-family,sans-serif);}
.qv-o-box{position:absolute;box-sizing:border-box;border:var(--qv-focus-width,2px) solid var(--qv-color-accent,#2563eb);
  box-shadow:0 0 0 1px var(--qv-color-accent-contrast,#fff),inset 0 0 0 1px var(--qv-color-accent-contrast,#fff);pointer-events:none;}
.qv-o-box.is-hover{border-width:var(--qv-line-width,1px);border-style:dashed;}
.qv-o-tag{position:absolute;box-sizing:border-box;padding:0 var(--qv-space-1,4px);font:var(--qv-type-meta,12px/1.4 sans-serif);
  font-weight:600;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;max-width:calc(100vw - 2 * var(--qv-space-1,4px));
  background:var(--qv-color-accent,#2563eb);color:var(--qv-color-accent-contrast,#fff);border-radius:var(--qv-radius-small,3px);}
.qv-o-tag.is-hover{font-weight:400;background:var(--qv-color-accent-contrast,#fff);color:var(--qv-color-accent,#2563eb);
  outline:1px solid var(--qv-color-accent,#2563eb);}
.qv-o-pin{position:absolute;box-sizing:border-box;width:var(--qv-space-5,24px);height:var(--qv-space-5,24px);padding:0;margin:0;
  display:flex;align-items:center;justify-content:center;pointer-events:auto;cursor:pointer;
  border:1px solid var(--qv-color-accent-contrast,#fff);border-radius:var(--qv-radius-large,8px) var(--qv-radius-large,8px) var(--qv-radius-large,8px) 0;
  background:var(--qv-color-accent,#2563eb);color:var(--qv-color-accent-contrast,#fff);
  font:var(--qv-type-meta,12px/1.4 sans-serif);font-weight:600;font-variant-numeric:tabular-nums;}
.qv-o-pin:focus-visible,.qv-o-pin.is-active{outline:var(--qv-focus-width,2px) solid var(--qv-color-focus,#2563eb);outline-offset:1px;}
.qv-o-pin.is-moved::after{content:"";position:absolute;top:calc(var(--qv-space-2,8px) / -2);right:calc(var(--qv-space-2,8px) / -2);
  width:var(--qv-space-2,8px);height:var(--qv-space-2,8px);border-radius:50%;background:var(--qv-color-warning,#d97706);}
`;
