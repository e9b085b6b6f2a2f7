// The registry lives in core; this entry stays for the engine until it reaches core directly.
export { diagLines, registerDiagLine, resetDiagLinesForTests } from "../../core/diagLines";
