export { notify, dismissNotice, subscribeNotice, currentNotice, noticeLifetime, NOTICE_MS, type Notice, type NoticeAction, type NoticeKind } from "../../core/notices/notice";
export { toast, bigToast, timedToast, TOAST_EVENT, toastLifetime, type Toast, type ToastAction, type ToastDetail } from "../../core/notices/toast";
export { choiceDialog, confirmDialog, type ConfirmOptions, type ConfirmTone } from "./confirm";
export { NoticeHost, GlobalNotice, AreaToast, ConfirmHost, type NoticeHostProps } from "./NoticeHost";
export { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";
export { Modal, type ModalProps } from "./Modal";
export { InstallCardHost } from "./InstallCardHost";
export { RenderCard, InstallCard, type RenderJob, type RenderCardProps, type InstallCardProps } from "./JobCards";
export { installPill, installTitle, installItemState, type InstallItem } from "./jobCards";
