import { Outlet } from "react-router-dom";

/** The plain frame of the home page and the local pages. */
export function RootLayout() {
  return (
    <div className="tw-min-h-screen tw-bg-transparent">
      <div className="tw-flex">
        <main className="tw-w-full">
          <Outlet />
        </main>
      </div>
    </div>
  );
}
