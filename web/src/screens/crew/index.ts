// The crew section: the crew list, the chat header chip, the empty crew and the crew screen
// that puts the chat of the selected bot or group beside them.
import "./crew.css";
import "../chat/index.js";

export { CrewScreen, botTabs, canConnectWorkspace, type CrewAgents, type CrewComputer, type CrewScreenProps } from "./CrewScreen.js";
export { CrewList, type CrewListProps } from "./CrewList.js";
export { ChatHeaderButton, CrewEmptyState, CrewSkeleton, FaceStack, GroupTile, StateBadge, type ChatHeaderButtonProps } from "./parts.js";
export {
  crewCategories,
  crewExpression,
  dragListWidth,
  effectiveFilter,
  memberMatches,
  stateBadge,
  type CrewCategory,
  type CrewMember,
} from "./crewLogic.js";
export { useCrewExpression } from "./useCrewExpression.js";
export { CHAT_MIN_WIDTH, fittedAsideWidth, listFolds, useElementWidth, useWindowWidth } from "./layoutFit.js";
export { NewDialogs, type NewDialog } from "./NewDialogs.js";
// The crew's dialogs (SpaceDialogs, GroupDialogs) load the first time one opens: import them
// from their own modules, never through here, or they would be part of the page's start.
