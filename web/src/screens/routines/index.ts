export { RoutinesScreen, type RoutinesScreenProps } from "./RoutinesScreen.js";
export { RoutinePanel, type RoutinePanelProps } from "./RoutinePanel.js";
export { NewRoutineDialog, RoutineForm, ScheduleEditor, TimeZoneField } from "./RoutineForm.js";
export type { RoutineFocus } from "./parts.js";
