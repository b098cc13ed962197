// The whiteboard editor fetches its fonts from EXCALIDRAW_ASSET_PATH + "fonts/";
// without it they come from a CDN, which the policy refuses.
window.EXCALIDRAW_ASSET_PATH = "/";

export {};
