// The frame's script, bundled into one self-contained text at build time.
declare module "virtual:client-frame" {
  const script: string;
  export default script;
}
