export * from "./schedule";
export * from "./runs";
export { useRoutines, type RoutinesState } from "./useRoutines";
