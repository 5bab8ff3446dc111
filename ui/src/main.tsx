import "./styles/index.css";
// Evaluating the bridge creates the window's one socketService, which starts
// listening to core events before anything renders.
import "./socket/socketService";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";

// No StrictMode: it would mount twice, opening the database and the shells twice.
createRoot(document.getElementById("root")!).render(<AppRoot />);
