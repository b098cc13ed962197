export interface UpdateNoticeProps {
  enabled?: boolean;
}

export function UpdateNotice(_props: UpdateNoticeProps) {
  return null;
}
