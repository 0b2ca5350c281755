// The bridge script, bundled into one self-contained text at build time.
declare module "virtual:html-bridge" {
  const script: string;
  export default script;
}
