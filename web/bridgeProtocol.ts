// The two window events between a page and the platform's forwarder (see
// bridge.ts): a call the forwarder takes is cancelled by it and answered
// with a reply carrying the same id.

export const CALL_EVENT = "inkveil:call";
export const REPLY_EVENT = "inkveil:reply";

export interface CallDetail {
  id: string;
  /** JSON.stringify({ cmd, args }) */
  text: string;
}

export interface ReplyDetail {
  id: string;
  ok: boolean;
  /** The reply's JSON text, or the JSON text of the rejection value. */
  text: string;
}
